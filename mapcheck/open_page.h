#pragma once

// Opens the page of a run in the learner's browser, where a person at a
// desktop is there to read it: on Windows when mapcheck was started in a
// console of its own (a double-click), elsewhere when it writes to a terminal
// of a graphical session. Never otherwise, so that no script or test starts a
// browser. One file per platform.

#include <filesystem>

// Whether a browser was asked to open build/steps.html of `folder`.
bool open_page(const std::filesystem::path &folder, bool own_console);
