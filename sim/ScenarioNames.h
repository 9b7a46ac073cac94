// Names the scenario file may use for the service's enumerations and for the
// emulator's own choices, with the numbers they stand for.
#pragma once

#include <string>
#include <utility>
#include <vector>

using NameTable = std::vector<std::pair<const char*, int>>;

const NameTable& roleNames();
const NameTable& opStatusNames();
const NameTable& uidNames();
const NameTable& diagnosticNames();
const NameTable& faultKindNames();
const NameTable& faultPhaseNames();

// The operations a fault may name, as written on the wire.
const std::vector<std::string>& operationNames();

// The number of `name` in `table`; false when it is not there.
bool lookupName(const NameTable& table, const std::string& name, int& value);
