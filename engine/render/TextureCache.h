#pragma once

#include <string>
#include <unordered_map>

#include "engine/base/RefPtr.h"
#include "engine/render/Texture2D.h"

namespace engine {

// Image textures by full path, so every sprite of one image shares one texture.
class TextureCache
{
public:
    static TextureCache& getInstance();

    // Resolved through FileUtils; nullptr and one log line when missing or unreadable.
    Texture2D* addImage(const std::string& filename);
    // The cached texture of a file (resolved like addImage), nullptr when not loaded.
    Texture2D* getTextureForKey(const std::string& filename) const;
    // Forgets the texture of a file (resolved like addImage); sprites that use it keep it.
    void removeTextureForKey(const std::string& filename);
    // Drops the textures that only the cache holds.
    void removeUnusedTextures();
    void removeAllTextures();
    // The GL context was lost: every cached texture forgets its GL name.
    void invalidateAll();
    // Re-reads every cached texture from its file (re-uploading when a context is
    // current); returns how many were reloaded.
    int reloadAllTextures();

    size_t size() const { return m_textures.size(); }

private:
    TextureCache() = default;

    std::unordered_map<std::string, RefPtr<Texture2D>> m_textures;
};

} // namespace engine
