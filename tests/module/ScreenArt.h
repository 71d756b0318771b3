#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include "SoundManager.h"

#include "engine/platform/Application.h"
#include "engine/platform/AudioEngine.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/RecordingAudioBackend.h"
#include "engine/render/ImageWriter.h"

// Small stand-ins for the art, font and sounds that screens load by name, so
// that layout and dispatch tests do not wait for the generated placeholders:
// flat images of known sizes and atlases whose frames are stacked on one sheet.
class ScreenArt
{
public:
    struct Frame
    {
        std::string name;
        int width, height;
    };

    // One folder per test program, put first on the resource search path, and
    // removed when the program ends: ctest runs every test in a process of its own.
    static const std::string& folder()
    {
        struct Folder
        {
            std::filesystem::path root;
            ~Folder()
            {
                std::error_code ignored;
                std::filesystem::remove_all(root, ignored);
            }
        };
        static const Folder made = [] {
            auto root = std::filesystem::temp_directory_path() /
                        ("anvilcrest-screen-art-" + std::to_string(::getpid()));
            std::filesystem::remove_all(root);
            std::filesystem::create_directories(root);
            return Folder{root};
        }();
        static const std::string path = made.root.string() + "/";
        return path;
    }

    // Makes the stand-ins the only resources, and sends sounds to a recording
    // backend with every sound setting on; returns that backend.
    static engine::RecordingAudioBackend* use()
    {
        engine::FileUtils::getInstance().setSearchPaths({folder()});
        auto backend = std::make_unique<engine::RecordingAudioBackend>();
        engine::RecordingAudioBackend* recording = backend.get();
        engine::AudioEngine::getInstance()->setBackend(std::move(backend));
        rapidjson::Document allOn;
        allOn.Parse(R"({"Sound":{}})");
        SoundManager::sharedManager()->ReadDocument(allOn);
        return recording;
    }

    static void image(const std::string& name, int width, int height)
    {
        const std::string path = prepare(name);
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 200);
        ASSERT_TRUE(engine::writePng(path, pixels, width, height)) << name;
    }

    // `plist` and its sheet (the same name with .png).
    static void atlas(const std::string& plist, const std::vector<Frame>& frames)
    {
        std::string dict;
        int sheetWidth = 1, y = 0;
        for (const Frame& frame : frames) {
            dict += "<key>" + frame.name + "</key><dict><key>frame</key><string>{{0," + std::to_string(y) +
                    "},{" + size(frame) +
                    "}}</string><key>offset</key><string>{0,0}</string>"
                    "<key>rotated</key><false/><key>sourceSize</key><string>{" +
                    size(frame) + "}</string></dict>";
            y += frame.height;
            sheetWidth = std::max(sheetWidth, frame.width);
        }
        write(plist, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                     "<key>frames</key><dict>" +
                         dict + "</dict></dict></plist>");
        image(std::filesystem::path(plist).replace_extension(".png").string(), sheetWidth, std::max(y, 1));
    }

    // The atlases of the message and conversation boxes: backgrounds of
    // 500 × 300 and 700 × 250, every button of both languages.
    static void dialogBoxes()
    {
        std::vector<Frame> message = {{"message_dialog/dialog_back.png", 500, 300}};
        std::vector<Frame> quest = {{"quest_dialog/quest_back.png", 700, 250}};
        for (const char* language : {"_kr", ""})
            for (const char* state : {"_normal", "_selected"}) {
                for (const char* kind : {"btn_cancel", "btn_ok"})
                    message.push_back(
                        {std::string("message_dialog/") + kind + language + state + ".png", 140, 60});
                for (const char* kind : {"btn_quest_cancel", "btn_quest_ok"})
                    quest.push_back(
                        {std::string("quest_dialog/") + kind + language + state + ".png", 120, 50});
            }
        quest.push_back({"quest_dialog/btn_quest_next_normal.png", 120, 50});
        quest.push_back({"quest_dialog/btn_quest_next_selected.png", 120, 50});
        atlas("Images/message_dialog.plist", message);
        atlas("Images/quest_dialog.plist", quest);
    }

    // The label font, from the Korean-capable system font.
    static void font(const std::string& name)
    {
        std::filesystem::copy_file("/usr/share/fonts/truetype/nanum/NanumGothic.ttf", prepare(name),
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // A file that only has to exist (sounds go to a recording backend).
    static void write(const std::string& name, const std::string& bytes)
    {
        std::ofstream(prepare(name), std::ios::binary | std::ios::trunc) << bytes;
    }

private:
    static std::string prepare(const std::string& name)
    {
        std::filesystem::path path = folder() + name;
        std::filesystem::create_directories(path.parent_path());
        return path.string();
    }
    static std::string size(const Frame& frame)
    {
        return std::to_string(frame.width) + "," + std::to_string(frame.height);
    }
};

// A device set to a language, for as long as the object lives.
class DeviceLanguage : public engine::Application
{
public:
    explicit DeviceLanguage(engine::LanguageType language) : m_language(language) {}
    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
    engine::LanguageType getCurrentLanguage() override { return m_language; }

private:
    engine::LanguageType m_language;
};
