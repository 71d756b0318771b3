#pragma once

// The bad replies every endpoint the game calls must survive, made from one
// good reply of that endpoint: no answer at all, HTTP errors with and without
// a body, an empty, a cut-off, an undecodable and a non-JSON body, every
// member of the good reply in turn given a value of the wrong type, 10 MB,
// and nesting far deeper than any reader should follow.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <rapidjson/document.h>
#include <rapidjson/pointer.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "FixtureServer.h"
#include "ServerRequest.h"
#include "UserData.h"
#include "urlstring.h"

struct BadReply
{
    // What the screen can tell of it.
    enum class Kind
    {
        Unanswered, // no usable answer: the request failed as far as the game can tell
        Unreadable, // an answer that does not decode or parse
        Refused,    // parses, but "result" is not the number it must be
        WrongType,  // parses, one member other than "result" has the wrong type
    };
    std::string name;
    Kind kind;
    FixtureServer::Reply reply;
};

namespace badreplies {

inline std::string text(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// A value of another type than `value`'s.
inline rapidjson::Value wrongTypeFor(const rapidjson::Value& value,
                                     rapidjson::Document::AllocatorType& allocator)
{
    if (value.IsNumber())
        return rapidjson::Value("1", allocator);
    if (value.IsObject())
        return rapidjson::Value(rapidjson::kArrayType);
    if (value.IsArray())
        return rapidjson::Value(rapidjson::kObjectType);
    if (value.IsString())
        return rapidjson::Value(1);
    return rapidjson::Value(rapidjson::kArrayType); // bool or null
}

// Every member under `value` (at any depth, inside arrays too) by its path of member names.
inline void collectMembers(const rapidjson::Value& value, const std::string& path,
                           std::vector<std::string>& out)
{
    if (value.IsObject()) {
        for (const auto& member : value.GetObject()) {
            const std::string at = path + "/" + member.name.GetString();
            out.push_back(at);
            collectMembers(member.value, at, out);
        }
    } else if (value.IsArray()) {
        for (rapidjson::SizeType i = 0; i < value.Size(); ++i)
            collectMembers(value[i], path + "/" + std::to_string(i), out);
    }
}

} // namespace badreplies

inline std::vector<BadReply> badRepliesFrom(const std::string& goodJson, ReplyFormat format)
{
    using Kind = BadReply::Kind;
    auto body = [format](const std::string& json) {
        return format == ReplyFormat::Encoded ? urlstring::urlEncode(json) : json;
    };
    const std::string good = body(goodJson);
    std::vector<BadReply> cases = {
        {"connection dropped mid-body", Kind::Unanswered, {200, good, 0, true}},
        {"HTTP 500 with the good body", Kind::Unanswered, {500, good}},
        {"HTTP 503 without a body", Kind::Unanswered, {503, ""}},
        {"empty body", Kind::Unanswered, {200, ""}},
        {"10 MB",
         Kind::Unanswered,
         {200, body(goodJson.substr(0, goodJson.size() - 1) + ",\"pad\":\"" + std::string(10 << 20, 'x') +
                    "\"}")}},
        {"cut off", Kind::Unreadable, {200, good.substr(0, good.size() / 2)}},
        {"not decodable",
         Kind::Unreadable,
         {200, format == ReplyFormat::Encoded ? "%7B%zz%7D" : "{\"result\":100,\xff\xfe}"}},
        {"not JSON", Kind::Unreadable, {200, "<html><body>502 Bad Gateway</body></html>"}},
        {"JSON, but a number", Kind::Unreadable, {200, body("7")}},
        {"nested 100000 deep", Kind::Unreadable, {200, std::string(100000, '[')}},
    };

    rapidjson::Document doc;
    doc.Parse(goodJson.c_str());
    std::vector<std::string> members;
    badreplies::collectMembers(doc, "", members);
    for (const std::string& path : members) {
        rapidjson::Document changed;
        changed.Parse(goodJson.c_str());
        rapidjson::Value* value = rapidjson::Pointer(path.c_str()).Get(changed);
        if (!value)
            continue;
        *value = badreplies::wrongTypeFor(*value, changed.GetAllocator());
        cases.push_back({path + " of the wrong type",
                         path == "/result" ? Kind::Refused : Kind::WrongType,
                         {200, body(badreplies::text(changed))}});
    }
    return cases;
}

using RecordFields = std::vector<std::pair<std::string, std::string>>;

// The parts of the player record a reply may change, by name.
inline RecordFields recordFields(const UserData* user)
{
    RecordFields record = {
        {"coin", std::to_string(user->m_nCoin)},
        {"ruby", std::to_string(user->m_nRuby)},
        {"pockets", std::to_string(user->m_nRouletteTicket)},
        {"protections", std::to_string(user->m_nABPotion)},
        {"hearts", std::to_string(user->m_nHeartCount)},
        {"name", user->m_strUserName},
        {"unread", std::to_string(user->m_bUnreadMessage)},
        {"weekly", std::to_string(user->m_nWeeklyScore)},
        {"battles", std::to_string(user->m_nBattled) + "/" + std::to_string(user->m_nBattleTime)},
    };
    for (int slot = 0; slot < UserData::kItemCount; ++slot)
        record.push_back({"item " + std::to_string(slot), std::to_string(user->m_Items[slot].type) + "/" +
                                                              std::to_string(user->m_Items[slot].level)});
    return record;
}

// One request of a screen family, as the matrix plays it.
struct BadReplyEndpoint
{
    const char* name;
    const char* path; // as the fixture server sees it
    ReplyFormat format;
    std::string good;
    // Opens what sends the request and sends it; its answer is scripted.
    std::function<void()> send;
    // The answer has been handled.
    std::function<bool()> handled;
    // The screen's own outcome of a request that failed, given the kind of failure.
    std::function<void(BadReply::Kind)> expectFailure;
    // Dismisses what the outcome opened; then `free` must hold: the screen takes taps again.
    std::function<void()> dismiss;
    std::function<bool()> free;
    // The player document of a reply that parses is applied whatever its result.
    bool documentAlwaysApplied = false;
};

// A screen family's fixture with the matrix: the family lists its endpoints
// and how one request is sent and answered; each case starts from a fresh
// fixture, so from the same record.
template <class Fixture> class BadReplyMatrix : public Fixture
{
protected:
    virtual std::vector<BadReplyEndpoint> endpoints() = 0;
    // Sends the endpoint's request answered with the reply; false when the answer was never handled.
    virtual bool exchange(const BadReplyEndpoint& endpoint, const FixtureServer::Reply& reply)
    {
        this->server.script(endpoint.path, reply);
        this->server.clearRequests();
        endpoint.send();
        return this->stepUntil([&] { return this->server.requestCount(endpoint.path) >= 1; }) &&
               this->awaitAnswers() && this->stepUntil(endpoint.handled);
    }
    virtual RecordFields record() { return recordFields(UserData::getInstance()); }

    void restart()
    {
        this->TearDown();
        this->SetUp();
    }

    // Plays every bad reply of every endpoint: each ends in the endpoint's
    // outcome of a failed request, with the record as before (or, where only
    // part of the reply is bad, each field as before or as the good reply left
    // it) and the screen given back. Prints the number of cases.
    void runBadReplies(const char* family)
    {
        size_t count = 0;
        for (const BadReplyEndpoint& endpoint : endpoints()) {
            SCOPED_TRACE(endpoint.name);
            restart();
            const RecordFields before = record();
            // The good reply first: what the record may become when only part of a reply is bad.
            const std::string good =
                endpoint.format == ReplyFormat::Encoded ? urlstring::urlEncode(endpoint.good) : endpoint.good;
            if (!exchange(endpoint, {200, good})) {
                ADD_FAILURE() << "the good reply was never handled";
                continue;
            }
            endpoint.dismiss();
            const RecordFields afterGood = record();

            for (const BadReply& bad : badRepliesFrom(endpoint.good, endpoint.format)) {
                SCOPED_TRACE(bad.name);
                ++count;
                restart();
                if (!exchange(endpoint, bad.reply)) {
                    ADD_FAILURE() << "the answer was never handled";
                    continue;
                }
                const RecordFields now = record();
                const bool partlyGood =
                    bad.kind == BadReply::Kind::WrongType ||
                    (bad.kind == BadReply::Kind::Refused && endpoint.documentAlwaysApplied);
                if (bad.kind != BadReply::Kind::WrongType)
                    endpoint.expectFailure(bad.kind);
                if (partlyGood) {
                    // Whatever the screen made of the rest, no field took a value from neither reply.
                    for (size_t i = 0; i < now.size(); ++i)
                        EXPECT_TRUE(now[i] == before[i] || now[i] == afterGood[i])
                            << now[i].first << " is " << now[i].second;
                } else {
                    EXPECT_EQ(now, before);
                }
                endpoint.dismiss();
                EXPECT_TRUE(endpoint.free()) << "the screen is not given back";
            }
        }
        std::printf("%zu bad replies across %s\n", count, family);
    }
};
