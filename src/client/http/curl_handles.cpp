/*
 * Pairs each libcurl handle type with its own cleanup call; std::unique_ptr does not call a
 * deleter for a null handle.
 */
#include "client/http/curl_handles.hpp"

#include <curl/curl.h>

namespace sondex::client::http {

void CurlEasyDeleter::operator()(void* easy) const { curl_easy_cleanup(easy); }
void CurlMultiDeleter::operator()(void* multi) const { curl_multi_cleanup(multi); }
void CurlShareDeleter::operator()(void* share) const { curl_share_cleanup(share); }
// Frees every node, so the owner must hold the list's head.
void CurlSlistDeleter::operator()(curl_slist* list) const { curl_slist_free_all(list); }
void CurlUrlDeleter::operator()(Curl_URL* url) const { curl_url_cleanup(url); }

}  // namespace sondex::client::http
