// Creation of the back end of a device family, for the compiler driver.
#pragma once
#include <memory>

#include "codegen/unNewVirtualMachine.h"

// A new TP18CodeGen for a PIC18 device, else a new TP16CodeGen.
std::unique_ptr<TNewVirtualMachine> NewCodeGenerator(bool Pic18);
// Installs NewCodeGenerator as the compiler driver's CodeGeneratorFactory.
void RegisterCodeGenerators();
