/*
 * Points the dialog at the terminal on standard input unless TEV_DIALOG_TERMINAL already names
 * one.
 */
#include "DialogTerminal.h"

#include <cstdlib>
#include <unistd.h>

void OfferTerminalToDialog()
{
    if (std::getenv("TEV_DIALOG_TERMINAL") || !isatty(STDIN_FILENO))
        return;
    if (const char* terminal = ttyname(STDIN_FILENO))
        setenv("TEV_DIALOG_TERMINAL", terminal, 0);
}
