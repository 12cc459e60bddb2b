#include "console.h"

#include <cstdlib>

// The command processor's own "pause": its prompt, in the console's language.
// What it returns does not matter; the transcript is already written.
void pause_console()
{
    std::system("pause");
}
