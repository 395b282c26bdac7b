// Which chip family the local device belongs to.
#pragma once

#include "link/session.h"

namespace fvx::qca {

// 0 no powerline adapter answered, 1 Qualcomm family, 2 Broadcom family. The adapter that
// answered stays held for the enclosing bracket.
unsigned char GetPLCType(Session& s);

}  // namespace fvx::qca
