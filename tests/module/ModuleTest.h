#pragma once

#include <jni.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// The module's test host: the Java class com.quorvane.Anvilcrest.AnvilcrestActivity
// of tests/fixtures, in the test program's one JVM.
namespace testhost {

JNIEnv* env();
// Whether the test host class is on this program's class path.
bool present();
void reset();
void setInt(const char* method, int value);
// nullptr makes the method answer null.
void setString(const char* method, const char* value);
// Every host call since the last take, "Name|arg|arg", oldest first.
std::vector<std::string> takeCalls();
// Fires a callback of the module through the JVM (so its native link is
// used); `onOtherThread` runs it on a new Java thread and waits for it.
void fire(const char* callback, int a = 0, int b = 0, int c = 0, const char* s = nullptr,
          const char* t = nullptr, bool onOtherThread = false);

} // namespace testhost

// Each test gets a fresh writable folder, a pinned device clock, an empty log
// capture and a reset test host.
class ModuleTest : public ::testing::Test
{
public:
    static constexpr double kDeviceTime = 1700000000.0;
    static constexpr float kFrameTime = 1.0f / 60;

protected:
    void SetUp() override;
    void TearDown() override;

    // Lines the module logged during this test.
    std::vector<std::string> logLines() const;
    bool logged(const std::string& line) const;
    // One director frame of exactly kFrameTime: engine-thread hand-offs,
    // scheduler, actions, the autorelease pool.
    void stepFrame();

    std::filesystem::path writable() const { return m_writable; }
    std::string readWritable(const std::string& name) const;
    void writeWritable(const std::string& name, const std::string& bytes) const;

private:
    std::filesystem::path m_writable;
};
