// The messages the players of a multiplayer room send each other, as the
// host's thread delivers them: the first byte picks the room this device is
// in (how many players, master or not, which phase of the game), the rest is
// one message a line. Each goes through the room queue into the main screen's
// apply path while frames run; then the room plays on for ten seconds
// (countdowns, effects, the requests the messages start). Whatever arrives,
// nothing breaks, and every message the parser accepts survives being written
// again by this device's own message builders.
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "FuzzStage.h"
#include "GameSettings.h"
#include "HeroLayer.h"
#include "RoomMessage.h"
#include "RoomMessageQueue.h"
#include "UserData.h"

namespace {

constexpr int kRoomPhases[] = {HeroMultiplay::kMpGathering, HeroMultiplay::kMpStarting,  HeroMultiplay::kMpReady,
                               HeroMultiplay::kMpPlaying,   HeroMultiplay::kMpFinishing, HeroMultiplay::kMpResult};

// The values a message builder writes come back from the parser unchanged.
void checkRewritten(const RoomMessage::Fields& f)
{
    const auto join = RoomMessage::parse(RoomMessage::join(f.mpid, f.name, f.attr, f.item, f.level, f.win));
    if (!join || join->mpid != f.mpid || join->name != f.name || join->type != RoomMessage::kJoin ||
        join->mpidx != RoomMessage::idNumber(f.mpid) || join->level != f.level || join->win != f.win)
        std::abort();
    const auto hit = RoomMessage::parse(RoomMessage::hit(RoomMessage::kHit, f.mpid, f.dmg, f.hit, f.hidx,
                                                         static_cast<long>(f.start), f.check));
    if (!hit || hit->mpid != f.mpid || hit->check != f.check || hit->dmg != f.dmg || hit->hit != f.hit ||
        hit->hidx != f.hidx || hit->start != f.start)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    fuzz::prepareStage();
    // The requests the room starts (create, check-in, end, close) find nobody listening.
    GameSettings::getInstance().gameServer = "127.0.0.1:9";
    const uint8_t room = data[0];

    UserData* user = UserData::getInstance();
    user->ResetUserData();
    user->m_strMpId = "10000042";
    HeroLayer* screen = HeroLayer::create();
    fuzz::runScreen(screen);

    screen->multiplay().reserveOpenMultiplayMode(2 + room % 3);
    fuzz::runFrames(12);
    screen->multiplay().m_bMpMaster = (room >> 2) & 1;
    screen->multiplay().m_nMpState = kRoomPhases[(room >> 3) % std::size(kRoomPhases)];
    screen->multiplay().m_fMpGameLength = screen->multiplay().m_fMpTimeLeft = 30;

    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string message(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (auto fields = RoomMessage::parse(message))
            checkRewritten(*fields);
        RoomMessageQueue::getInstance().push(message);
        fuzz::runFrames(2);
    }

    fuzz::runFrames(300);
    fuzz::endInput();
    return 0;
}
