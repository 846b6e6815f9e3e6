// Sequences that once showed a difference between the kernel and the model,
// kept as they were printed after shrinking; every run replays them first.
#ifndef KMODEL_REGRESSIONS_H
#define KMODEL_REGRESSIONS_H

#include <vector>

#include "driver.h"

namespace model {

inline const std::vector<Sequence> kRegressions = {
};

}  // namespace model

#endif
