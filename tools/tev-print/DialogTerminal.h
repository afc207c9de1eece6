// Where the print-time dialog asks the user: a job that tev-print runs is the invoking user's,
// so the dialog asks on the terminal the command was typed on.
#pragma once

// When standard input is a terminal and TEV_DIALOG_TERMINAL is unset, sets it to that terminal,
// which the filter hands on to the dialog program. Call before any other thread is made.
void OfferTerminalToDialog();
