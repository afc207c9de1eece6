// How the program that draws confines itself once it is ready to read the document, so that a
// document that takes it over can do little more than draw: which files it may open (Landlock,
// where the kernel offers it), and which system calls it may make (a seccomp filter: sockets,
// starting programs, tracing, mounting, namespaces, kernel keys and modules, new identities and
// signals to other processes end it).
#pragma once

#include <string>

// Files: reads of the fonts, fontconfig's configuration and caches, the renderers' data and the
// libraries (below /usr, /etc/fonts, /var/cache/fontconfig), of the document open as
// `document`, and anything within the folder open as `privateFolder`; nothing else. No TCP, no abstract sockets
// and no signals beyond the process, where the kernel's Landlock knows them. False, with the
// reason, when the kernel has Landlock and the rules could not be made. `how` says what was
// used ("Landlock ABI 7", or "none: ..." where the kernel offers none).
bool ConfineFiles(int document, int privateFolder, std::string& how, std::string& error);

// Installs the filter of system calls; false, with the reason, when it cannot be installed.
bool RefuseSystemCalls(std::string& error);
