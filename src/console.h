#pragma once

// The console services that end the demonstration. Each platform has its own
// pause; the check of standard output is the same everywhere.

// Flushes standard output and gives the exit status: 0 when everything
// written reached its destination, otherwise 1 after a diagnostic on standard
// error (a full disk or a closed descriptor must not pass for success).
int check_stdout();

// Waits for a key as the Windows console's "pause" does, when a person at a
// terminal can press one.
void pause_console();
