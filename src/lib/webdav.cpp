/*
 * Runs the three WebDAV commands (folder check, upload and download) and builds the backup file
 * URL they share. Each command builds an HttpExchange with a basic-authorization value and hands
 * it to perform_exchange. A transport failure comes back as an HttpFailure and gets a prefix
 * chosen by its stage. A response is judged by its status code alone. Nothing is kept between
 * calls; the only shared data is the client-build prefix.
 */
#include "lib/webdav.h"

#include "lib/webdav_http.h"
#include "lib/webdav_text.h"
#include "lib/webdav_url.h"

namespace brisklist::webdav {
namespace {

// Used for the client-build stage by every command, unlike the send and body prefixes, which each
// command picks for itself.
constexpr std::string_view kClientBuildFailed = "创建 HTTP 客户端失败：";

// Prefixes for the send and body failures of one command.
struct FailureWords {
    std::string_view send;
    std::string_view body;
};

// The return after the switch gives the bare text for any stage value outside the three cases.
std::string failure_text(const HttpFailure& failure, const FailureWords& words) {
    switch (failure.stage) {
        case HttpFailureStage::ClientBuild:
            return std::string(kClientBuildFailed) + failure.text;
        case HttpFailureStage::Send:
            return std::string(words.send) + failure.text;
        case HttpFailureStage::Body:
            return std::string(words.body) + failure.text;
    }
    return failure.text;
}

}  // namespace

WebdavResult<std::string> backup_remote_url(const std::string& base, const std::string& file) {
    if (!backup_name_allowed(file)) return WebdavResult<std::string>::failure(std::string(kBadBackupName));
    return WebdavResult<std::string>::success(strip_trailing_slashes(base) + "/" + encode_path_segment(file));
}

WebdavResult<WebdavNull> webdav_check(const WebdavEndpoint& endpoint, const WebdavParams& params) {
    using R = WebdavResult<WebdavNull>;
    // The check targets the folder itself, so there is no file name to validate.
    const std::string url = strip_trailing_slashes(endpoint.base);
    const std::string authorization = basic_authorization_value(endpoint.username, endpoint.password);
    HttpExchange exchange;
    exchange.method = HttpMethod::Propfind;
    exchange.url = url;
    exchange.authorization = authorization;
    // Asks for the folder's own properties only, not its children.
    exchange.depth_zero = true;

    auto outcome = perform_exchange(exchange, params);
    if (const auto* failure = std::get_if<HttpFailure>(&outcome)) {
        return R::failure(failure_text(*failure, {"无法连接：", "无法连接："}));
    }
    const long status = std::get<HttpResponse>(outcome).status;
    // A PROPFIND normally answers 207 Multi-Status, and 200 is accepted too. Any other code, e.g.
    // 500, yields "连接异常：HTTP 500".
    if (status == 200 || status == 207) return R::success({});
    if (status == 401) return R::failure("认证失败（401）：检查账号与授权码");
    if (status == 404) return R::failure("目录不存在（404）：检查服务器地址");
    return R::failure("连接异常：HTTP " + std::to_string(status));
}

WebdavResult<WebdavNull> webdav_upload(const WebdavEndpoint& endpoint, const std::string& file,
                                       const std::string& contents, const WebdavParams& params) {
    using R = WebdavResult<WebdavNull>;
    const auto url = backup_remote_url(endpoint.base, file);
    if (!url.ok()) return R::failure(url.error());
    const std::string authorization = basic_authorization_value(endpoint.username, endpoint.password);
    HttpExchange exchange;
    exchange.method = HttpMethod::Put;
    exchange.url = url.value();
    exchange.authorization = authorization;
    exchange.body = contents;

    auto outcome = perform_exchange(exchange, params);
    if (const auto* failure = std::get_if<HttpFailure>(&outcome)) {
        return R::failure(failure_text(*failure, {"网络错误：", "网络错误："}));
    }
    const long status = std::get<HttpResponse>(outcome).status;
    // Any 2xx counts, e.g. 201 Created or 204 No Content.
    if (status >= 200 && status <= 299) return R::success({});
    return R::failure("上传失败：HTTP " + status_text(status) + "（检查地址/账号/授权码）");
}

WebdavResult<std::string> webdav_download(const WebdavEndpoint& endpoint, const std::string& file,
                                          const WebdavParams& params) {
    using R = WebdavResult<std::string>;
    const auto url = backup_remote_url(endpoint.base, file);
    if (!url.ok()) return R::failure(url.error());
    const std::string authorization = basic_authorization_value(endpoint.username, endpoint.password);
    HttpExchange exchange;
    exchange.method = HttpMethod::Get;
    exchange.url = url.value();
    exchange.authorization = authorization;
    // Without this flag, only the status of the answer would be available.
    exchange.read_body = true;

    auto outcome = perform_exchange(exchange, params);
    if (const auto* failure = std::get_if<HttpFailure>(&outcome)) {
        // Here the send and body prefixes differ, so a failure while reading the body reads
        // "读取响应失败：".
        return R::failure(failure_text(*failure, {"网络错误：", "读取响应失败："}));
    }
    auto& response = std::get<HttpResponse>(outcome);
    if (response.status < 200 || response.status > 299) {
        return R::failure("下载失败：HTTP " + status_text(response.status) + "（文件不存在或凭据错误）");
    }
    // Once the status is 2xx, the download succeeds whatever the bytes are; decode_utf8_lossy
    // turns them into the returned text.
    return R::success(decode_utf8_lossy(response.body));
}

}  // namespace brisklist::webdav
