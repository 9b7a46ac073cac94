// An update context as the procedure finds it after the run's preparation: a
// command client for the emulated controller at an address (trusting the
// emulator's CA), a recording reporter and a fast clock.
//
//     EmulatorProcess emu("127.0.0.190", R"({"password": "secret"})");
//     ConnectedContext run("127.0.0.190");
//     EXPECT_EQ(discoverEnclosure(run.context, run.recorder, true), 0);
#pragma once

#include <memory>
#include <string>

#include "support/EmulatorProcess.h"
#include "support/FastClock.h"
#include "support/RecordingReporter.h"
#include "update/UpdateContext.h"

struct ConnectedContext {
    explicit ConnectedContext(const std::string& address, OutputMode mode = OutputMode::Deployment,
                              const std::string& caFile = EmulatorProcess::caFile())
        : recorder(mode), context(settings, recorder)
    {
        settings.userName = "admin";
        settings.password = "secret";
        settings.target = address;
        cvTlsOptions tls;
        tls.caFile = caFile;
        context.client = std::make_unique<cvCommandClient>(address, tls);
        context.clock = &clock;
        context.upgradePath = std::make_unique<UpgradePath>();
    }

    cvSettings settings;
    FastClock clock;
    RecordingReporter recorder;
    cvUpdateContext context;
};
