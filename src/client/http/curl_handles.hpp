#pragma once

#include <memory>

// Kept free of <curl/curl.h>, which brings <winsock2.h> and <windows.h> to every includer on
// Windows: CURL, CURLSH and CURLM are plain void in curl's headers, CURLU is struct Curl_URL.
struct curl_slist;
struct Curl_URL;

namespace sondex::client::http {

/// Each frees one kind of libcurl handle for std::unique_ptr.
struct CurlEasyDeleter {
  void operator()(void* easy) const;
};
struct CurlMultiDeleter {
  void operator()(void* multi) const;
};
struct CurlShareDeleter {
  void operator()(void* share) const;
};
struct CurlSlistDeleter {
  void operator()(curl_slist* list) const;
};
struct CurlUrlDeleter {
  void operator()(Curl_URL* url) const;
};

using CurlEasy = std::unique_ptr<void, CurlEasyDeleter>;    // CURL*
using CurlMulti = std::unique_ptr<void, CurlMultiDeleter>;  // CURLM*
using CurlShare = std::unique_ptr<void, CurlShareDeleter>;  // CURLSH*
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;
using CurlUrl = std::unique_ptr<Curl_URL, CurlUrlDeleter>;  // CURLU*

}  // namespace sondex::client::http
