// What a child does between fork and exec, shared by the programs this project starts: only
// calls that are safe there.
#pragma once

// Tells the parent why the child cannot go on (an errno, on the parent's error pipe, which
// closes at exec) and ends the child.
[[noreturn]] void FailChildStart(int errorFd, int error);

// Lets every signal through again and gives each its default action: the child starts as a
// new program would, whatever the parent blocked or caught.
void RestoreDefaultSignals();
