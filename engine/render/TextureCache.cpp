/*
 * Shares one texture per resolved full path, so different names for the same file give the same
 * object. Only addImage() inserts, which means the cache holds file images and no generated ones.
 * After a lost context, invalidateAll() makes the entries forget their GL names, and each uploads
 * again when next used.
 */
#include "engine/render/TextureCache.h"

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"

namespace engine {

TextureCache& TextureCache::getInstance()
{
    static TextureCache instance;
    return instance;
}

Texture2D* TextureCache::addImage(const std::string& filename)
{
    std::string fullPath = FileUtils::getInstance().fullPathForFilename(filename);
    if (fullPath.empty()) {
        log("TextureCache: image not found: '%s'", filename.c_str());
        return nullptr;
    }
    if (auto found = m_textures.find(fullPath); found != m_textures.end())
        return found->second.get();
    Texture2D* texture = Texture2D::createWithImageFile(fullPath);
    // A failed load is not stored, so a later call tries the file again.
    if (texture)
        m_textures.emplace(fullPath, texture);
    return texture;
}

Texture2D* TextureCache::getTextureForKey(const std::string& filename) const
{
    // Tried as a full path first, which spares the file lookup.
    auto found = m_textures.find(filename);
    if (found == m_textures.end())
        found = m_textures.find(FileUtils::getInstance().fullPathForFilename(filename));
    return found == m_textures.end() ? nullptr : found->second.get();
}

void TextureCache::removeTextureForKey(const std::string& filename)
{
    m_textures.erase(FileUtils::getInstance().fullPathForFilename(filename));
}

void TextureCache::removeUnusedTextures()
{
    // A count of 1 means the map's own reference is the last one.
    std::erase_if(m_textures, [](const auto& entry) { return entry.second->getReferenceCount() == 1; });
}

void TextureCache::removeAllTextures()
{
    m_textures.clear();
}

void TextureCache::invalidateAll()
{
    for (auto& [path, texture] : m_textures)
        texture->invalidate();
}

int TextureCache::reloadAllTextures()
{
    int reloaded = 0;
    // Reloading happens inside the existing objects, so pointers held elsewhere see the new image;
    // a failed one is not counted.
    for (auto& [path, texture] : m_textures)
        reloaded += texture->reloadFromSource() ? 1 : 0;
    return reloaded;
}

} // namespace engine
