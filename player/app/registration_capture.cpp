#include "registration_capture.h"

// TODO(graph manager): stands in until the graph manager's registration capture is built; remove this file
// then, so that start-up calls the real hooks.
void InstallRegistrationCaptureHooks() {}
