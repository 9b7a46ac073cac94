// Which firmware versions may be flashed over which.
#pragma once

#include <string>

#include "update/Discovery.h"
#include "update/UpdateContext.h"
#include "update/IntermediateSteps.h"

// Bits of versionMarks.
constexpr int MARK_SAME = 1;
constexpr int MARK_NEWER = 2;

// 0, or -1 with path.message set to the refusal and path.status to STATUS_OTHER_FAILURE.
int checkVersionRules(UpgradePath& path, int installed, int target);

// -1 when version code left is lower than right, 1 when higher, 0 when equal.
int compareVersions(int left, int right);

// The comparison of target with the Active and Standby bays, in bay order:
// a bay that needs an upgrade clears what an earlier bay marked.
int versionMarks(const EnclosureRecord& enclosure, int target);

// The notice that lists the planned intermediate steps; empty without steps
// or when one of their images is missing.
std::string stepNotice(const UpgradePath& path, const std::string& targetText);

// Checks the target against both controllers, shows and logs the planned steps
// and asks for confirmation when interactive; sets context.enhancedFlash.
// 0 to proceed, otherwise the status (already reported) with which the update ends.
int applyVersionPolicy(cvUpdateContext& context);
