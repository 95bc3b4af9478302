#pragma once

#include "OxwServiceAPI.pb.h"

#include <cstdint>
#include <napi.h>

// The placement object of a source as the user interface passes it, read into an
// APIFrameModifier. Number properties are converted as JavaScript's ToNumber (a missing one is
// NaN) and integer fields take ToInt32 of that (NaN and infinities 0, the low 32 bits kept);
// `guid` must be a string. The layout, crop, rotation and flip parts are always present; `show`
// is never set.
namespace FrameModifierArgument {

struct Properties {
    bool guid = true;
    bool effect = true;
};

inline constexpr Properties kCamera{true, true};
inline constexpr Properties kInputStream{true, false};
inline constexpr Properties kPlacementOnly{false, false};

void Read(const Napi::Object& object, Properties properties,
    oxwservice::common::protobuf::APIFrameModifier& modifier);

// A fit argument into the layout's fit option: 0 ORIGINAL, 1 FIT, 2 FILL, 3 HALF_SIZE where
// half size is allowed, anything else unspecified.
oxwservice::common::protobuf::APIFrameLayout::FitOption FitOf(std::int32_t fit, bool halfSize);

}  // namespace FrameModifierArgument
