#include "TnkAdPlugin.h"

#include "engine/platform/jni/JniHelper.h"

namespace {

constexpr const char* kActivity = "com/quorvane/Anvilcrest/AnvilcrestActivity";

} // namespace

void TnkAdPlugin::setUserName(const std::string& name)
{
    engine::JniHelper::callStaticVoidMethod(kActivity, "TnkAd_setUserName", "(Ljava/lang/String;)V",
                                            name.c_str());
}

void TnkAdPlugin::showAdList()
{
    engine::JniHelper::callStaticVoidMethod(kActivity, "TnkAd_showAdList", "()V");
}
