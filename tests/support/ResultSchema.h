// Checks a result document ("-json FILE") against docs/result.schema.json with
// tests/support/result_schema.py (python3-jsonschema), as the end-to-end
// scripts do.
#pragma once

#include <cstdio>
#include <string>

// Empty when the file is a valid document, else what the validator said.
inline std::string resultSchemaFaults(const std::string& path)
{
    const std::string command =
        "python3 '" + std::string(CV_SOURCE_DIR) + "/tests/support/result_schema.py' '" + path + "' 2>&1";
    FILE* validator = popen(command.c_str(), "r");
    if (validator == nullptr)
        return "cannot run the validator";
    std::string said;
    char buffer[512];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, validator)) > 0)
        said.append(buffer, n);
    const int status = pclose(validator);
    return status == 0 ? std::string() : "validator status " + std::to_string(status) + ": " + said;
}
