#pragma once

namespace srcpsp {

// The hardware threads this process may run on, at least 1.
int hardwareWorkers();

}  // namespace srcpsp
