// The player document as the server sends it and as the save file holds it:
// the first byte says which path, the rest is the text. Whatever it holds, the
// reader finishes, the record answers, and the save file written after it loads.
#include <string>

#include <rapidjson/document.h>

#include "FuzzStage.h"
#include "UserData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    fuzz::prepareStage();
    const uint8_t path = data[0] % 3;
    ++data, --size;
    if (path == 2) {
        // The save file: scrambled or plain, read when a record is made.
        fuzz::writeWritable("userinfo.json", data, size);
        UserData record;
        UserData reread; // what that record saved must load again
        (void)reread;
        return 0;
    }
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseIterativeFlag>(reinterpret_cast<const char*>(data), size);
    if (doc.HasParseError())
        return 0;
    UserData record;
    record.ReadUserDocument(doc, path == 1);
    record.getTime();
    record.getBoostTime();
    return 0;
}
