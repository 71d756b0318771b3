#pragma once

#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/RefPtr.h"
#include "engine/platform/HttpRequest.h"

namespace engine {

// The outcome of one request, handed to its completion on the engine thread.
//   succeeded — the exchange finished and the server answered with a 2xx code.
//   code      — the HTTP status (0 when no answer arrived).
//   data      — the body bytes as received, kept for error statuses too.
//   error     — why it failed; empty when it succeeded.
class HttpResponse : public Ref
{
public:
    explicit HttpResponse(HttpRequest* request) : m_request(request) {}

    HttpRequest* getHttpRequest() const { return m_request.get(); }
    bool isSucceeded() const { return m_succeeded; }
    long getResponseCode() const { return m_responseCode; }
    const std::vector<char>& getResponseData() const { return m_data; }
    const std::string& getErrorBuffer() const { return m_error; }

    void setSucceeded(bool succeeded) { m_succeeded = succeeded; }
    void setResponseCode(long code) { m_responseCode = code; }
    void setResponseData(std::vector<char> data) { m_data = std::move(data); }
    void setErrorBuffer(std::string error) { m_error = std::move(error); }

private:
    RefPtr<HttpRequest> m_request;
    bool m_succeeded = false;
    long m_responseCode = 0;
    std::vector<char> m_data;
    std::string m_error;
};

} // namespace engine
