// The plug-in's description for the host: fixed texts of the module's own.
#include "plugin/plugin.h"
#include "plugin/texts.h"

#include "eel/eel.h"

namespace {
constexpr std::uint32_t kSaveKind = 0x2001;
}

extern "C" QV_EXPORT std::int32_t QV_CALL _QVGetInfo(InfoRecord* record) {
    using namespace plugin::text;
    record->kind = kSaveKind;
    record->name = kName;
    record->typeLabel = kTypeLabel;
    record->extension = eel::kImageFile.extension;
    record->credit = kCredit;
    record->version = kVersion;
    record->description = kDescription;
    return 1;
}
