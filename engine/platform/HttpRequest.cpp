#include "engine/platform/HttpRequest.h"

namespace engine {

void HttpRequest::complete(HttpClient* client, HttpResponse* response)
{
    // Moved out first: the completion may set a new callback, or drop the
    // last other reference to the target.
    Callback callback = std::move(m_callback);
    m_callback = nullptr;
    RefPtr<Ref> target = std::move(m_target);
    if (callback)
        callback(client, response);
}

} // namespace engine
