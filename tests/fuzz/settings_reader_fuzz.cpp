// libFuzzer target for the settings file reader: parse, read the records,
// write them back with and without the unrecognised entries, and check that
// what was written reads back to the same settings.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/RecordSchema.h"
#include "app/Settings.h"

namespace {

std::unique_ptr<AppSettings> Read(std::string_view text) {
    std::unique_ptr<BracketTree> tree = ParseBracketText(text);
    return ReadRecord<AppSettings>(kAppSettingsSchema, tree->Root());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input((const char*)data, size);
    std::unique_ptr<AppSettings> s = Read(input);
    std::string plain = WriteRecord(kAppSettingsSchema, *s, std::nullopt);
    std::string kept = WriteRecord(kAppSettingsSchema, *s, input);
    std::string shortStates = WriteRecord(kAppSettingsShortStatesSchema, *s, input);

    // A written file reads back to the same settings.
    if (WriteRecord(kAppSettingsSchema, *Read(plain), std::nullopt) != plain) {
        abort();
    }
    // Entries kept from the old text never change the known settings.
    if (WriteRecord(kAppSettingsSchema, *Read(kept), std::nullopt) != plain) {
        abort();
    }
    (void)shortStates;
    return 0;
}
