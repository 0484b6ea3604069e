#pragma once
// The last word of a process that crashes: a bad memory access, an illegal instruction, an
// arithmetic fault or an abort (an exception that nobody caught ends in one) on any thread.
namespace orvik {

// `report` gets the fault's name and must end the process. Under AddressSanitizer the
// sanitizer's own report is kept instead.
using ProgramFaultReport = void (*)(const char* fault);
void OnProgramFault(ProgramFaultReport report);

}  // namespace orvik
