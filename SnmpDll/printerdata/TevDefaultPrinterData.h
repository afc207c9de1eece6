// The default printer: a fixed, plausible printer of the family that answers every "Tev" key
// and the job header without a network. Loading it sends nothing.
#pragma once

#include "printerdata/TevPrinterData.h"
#include "transport/ZelSnmpAgent.h"

namespace TevSnmpAgentDataTypes {

// Resets the store and the current printer, then fills both with the default printer's
// values: description "TEV Default Printer", four process colorants, accounting access none,
// three stamps, one medium ("Bond"), three quality presets, one folder, PS and exit tray row
// and two inputs (a roll and a manual feed). The three name lists keep their rows. Loading
// twice gives the state of loading once.
void LoadDefaultPrinterData(ZelSnmp::CSnmpAgent& currentPrinter, CTevPrinterDataStore& store);

} // namespace TevSnmpAgentDataTypes
