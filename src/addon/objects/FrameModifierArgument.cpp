/*
 * Turns JavaScript numbers into the placement fields of a protobuf message. Read copies z-order,
 * layout and crop straight across and passes the rotation, flip and effect codes through small
 * tables, as FitOf does for a fit argument. An unlisted code is not refused: it becomes the
 * fallback given to Lookup.
 */
#include "addon/objects/FrameModifierArgument.h"

using oxwservice::common::protobuf::APIFrameFlip;
using oxwservice::common::protobuf::APIFrameLayout;
using oxwservice::common::protobuf::APIFrameModifier;
using oxwservice::common::protobuf::APIFrameRotation;

namespace FrameModifierArgument {
namespace {

template <typename Enum> struct TableEntry {
    std::int32_t value;
    Enum field;
};

// 0 is not listed because Read falls back to DEG0. Only exact matches count, so 45, -90 and 450
// also give DEG0; angles are not wrapped.
constexpr TableEntry<APIFrameRotation::Type> kRotations[] = {
    {90, APIFrameRotation::DEG90},
    {180, APIFrameRotation::DEG180},
    {270, APIFrameRotation::DEG270},
};

constexpr TableEntry<APIFrameFlip::Type> kFlips[] = {
    {1, APIFrameFlip::HORIZONTAL},
    {2, APIFrameFlip::VERTICAL},
    {3, APIFrameFlip::BOTH},
};

constexpr TableEntry<APIFrameModifier::Effect> kEffects[] = {
    {1, APIFrameModifier::BACKGROUND_BLUR},
    {2, APIFrameModifier::BACKGROUND_REMOVAL},
};

constexpr TableEntry<APIFrameLayout::FitOption> kFits[] = {
    {0, APIFrameLayout::ORIGINAL},
    {1, APIFrameLayout::FIT},
    {2, APIFrameLayout::FILL},
    {3, APIFrameLayout::HALF_SIZE},
};

template <typename Enum, std::size_t N>
Enum Lookup(const TableEntry<Enum> (&table)[N], std::int32_t value, Enum otherwise)
{
    for (const TableEntry<Enum>& entry : table) {
        if (entry.value == value) {
            return entry.field;
        }
    }
    return otherwise;
}

double NumberOf(const Napi::Object& object, const char* key)
{
    return object.Get(key).ToNumber().DoubleValue();
}

std::int32_t IntegerOf(const Napi::Object& object, const char* key)
{
    return object.Get(key).ToNumber().Int32Value();
}

}  // namespace

void Read(const Napi::Object& object, Properties properties, APIFrameModifier& modifier)
{
    modifier.set_z_order(IntegerOf(object, "zOrder"));
    APIFrameLayout& layout = *modifier.mutable_layout();
    layout.set_x0(NumberOf(object, "layoutX0"));
    layout.set_y0(NumberOf(object, "layoutY0"));
    layout.set_x1(NumberOf(object, "layoutX1"));
    layout.set_y1(NumberOf(object, "layoutY1"));
    auto& crop = *modifier.mutable_crop();
    crop.set_x0(IntegerOf(object, "cropX0"));
    crop.set_y0(IntegerOf(object, "cropY0"));
    crop.set_width(IntegerOf(object, "cropWidth"));
    crop.set_height(IntegerOf(object, "cropHeight"));
    // Skipped for kPlacementOnly, whose objects therefore need no string guid.
    if (properties.guid) {
        modifier.set_guid(object.Get("guid").As<Napi::String>().Utf8Value());
    }
    modifier.mutable_rotation()->set_type(
        Lookup(kRotations, IntegerOf(object, "rotation"), APIFrameRotation::DEG0));
    modifier.mutable_flip()->set_type(
        Lookup(kFlips, IntegerOf(object, "flip"), APIFrameFlip::NONE));
    // When the caller does not ask for the effect, the field keeps what the modifier held; an
    // unlisted code, by contrast, writes OFF.
    if (properties.effect) {
        modifier.set_effect(Lookup(kEffects, IntegerOf(object, "effect"), APIFrameModifier::OFF));
    }
}

APIFrameLayout::FitOption FitOf(std::int32_t fit, bool halfSize)
{
    const APIFrameLayout::FitOption option
        = Lookup(kFits, fit, APIFrameLayout::FIT_OPTION_UNSPECIFIED);
    // The table knows half size for all callers, so it is taken back here: fit 3 gives HALF_SIZE
    // with halfSize true and FIT_OPTION_UNSPECIFIED with false. Fits 0 to 2 ignore the flag.
    return option == APIFrameLayout::HALF_SIZE && !halfSize ? APIFrameLayout::FIT_OPTION_UNSPECIFIED
                                                            : option;
}

}  // namespace FrameModifierArgument
