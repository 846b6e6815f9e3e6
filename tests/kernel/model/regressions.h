// Sequences that once showed a difference between the kernel and the model,
// kept as they were printed after shrinking; every run replays them first.
#ifndef KMODEL_REGRESSIONS_H
#define KMODEL_REGRESSIONS_H

#include <vector>

#include "driver.h"

namespace model {

inline const std::vector<Sequence> kRegressions = {
    // Three posted puts and an interrupt's get: the write of a task blocked on
    // the full ring was taken for a reader and its message lost.
    {2940, {
        {Action::Resume, 7, -1, 0, {}, {0, 1, {}}},
        {Action::SemWait, 0, 3, 0, {}, {4, 1, {{IsrOp::EvtSet, 3, 9}, {IsrOp::MbxPut, 6, 621}}}},
        {Action::Schedule, 5, 3, 0, {}, {4, 1, {{IsrOp::SemPost, 7, 794}, {IsrOp::MbxPut, 0, 875}}}},
        {Action::MbxPut, 2, 139, -1, {}, {0, 1, {}}},
        {Action::Irq, 3, 2, 0, {{IsrOp::MbxPut, 6, 591}, {IsrOp::MbxGet, 0, 819}}, {0, 1, {}}},
    }},
};

}  // namespace model

#endif
