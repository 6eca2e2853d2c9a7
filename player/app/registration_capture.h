// The graph manager's filter-registration capture, installed first thing at start-up.
#pragma once

void InstallRegistrationCaptureHooks();
