// The lookup follows the behaviour of a classic stub resolver:
//
//   absolute name   -> tried alone
//   relative name   -> tried as is first when it has more than ndots labels, then with each
//                      search suffix (stopping at the first alias found), then as is when it
//                      was not tried first
//
// Each tried name is answered from the hosts file, else from the cache, else by one query whose
// response enters the cache. Records of the type, an existing name without them, or an alias
// target that does not exist settle the lookup. A name that does not exist, a referral, a bad
// response code or a network failure is noted and the next name tried; when no name settles
// it, the notes decide in the order bad response, network error, no such name, referral, name
// too long. An alias (CNAME, or a DNAME above the name) is followed at once and clears the
// notes; the 16th alias, or one that points at the name just asked, is a loop.
#include "client/dns/dns_lookup.hpp"

#include "client/dns/dns_query_result.hpp"

namespace sondex::client::dns {

void DnsLookup::finish(std::int32_t code, std::optional<std::string> error) {
  outcome_.code = code;
  outcome_.error = std::move(error);
  done_ = true;
}

LookupOutcome DnsLookup::run() {
  if (name_.isAbsolute()) {
    resolve(nullptr);
  } else {
    const DnsName root = DnsName::root();
    bool asIsFirst = name_.labelCount() > static_cast<std::size_t>(config_.ndots);
    if (asIsFirst) resolve(&root);
    for (auto suffix = config_.searchList.begin();
         !done_ && !foundAlias_ && suffix != config_.searchList.end(); ++suffix) {
      resolve(&*suffix);
    }
    if (!done_ && !foundAlias_ && !asIsFirst) resolve(&root);
  }
  if (!done_) {
    if (badResponse_) {
      finish(DnsQueryResult::kTryAgain, badResponse_);
    } else if (networkError_) {
      finish(DnsQueryResult::kTryAgain, "network error");
    } else if (nxDomain_) {
      finish(DnsQueryResult::kHostNotFound);
    } else if (referral_) {
      finish(DnsQueryResult::kUnrecoverable, "referral");
    } else if (nameTooLong_) {
      finish(DnsQueryResult::kUnrecoverable, "name too long");
    } else {
      finish(DnsQueryResult::kUnrecoverable);
    }
  }
  return std::move(outcome_);
}

void DnsLookup::resolve(const DnsName* suffix) {
  doneCurrent_ = false;
  if (suffix == nullptr) {
    lookup(name_);
    return;
  }
  std::optional<DnsName> full = name_.concatenate(*suffix);
  if (!full) {
    nameTooLong_ = true;
    return;
  }
  lookup(*full);
}

void DnsLookup::lookup(const DnsName& current) {
  if (type_ == DnsRecord::kTypeA && current.isAbsolute()) {
    if (std::optional<std::string> address = hosts_.ipv4For(current)) {
      outcome_.answers = {
          DnsRecord{current.toString(), 0, DnsRecord::kClassIn, DnsRecord::kTypeA, *address}};
      finish(DnsQueryResult::kSuccessful);
      return;
    }
  }
  processResponse(current, cache_.lookupRecords(current, type_));
  if (done_ || doneCurrent_) return;

  DnsQuestion question{current, type_, DnsRecord::kClassIn};
  QueryReply reply = resolver_.send(question);
  if (reply.status != QueryStatus::kAnswered) {
    networkError_ = true;
    return;
  }
  const DnsMessage& response = reply.message;
  if (response.rcode != kRcodeNoError && response.rcode != kRcodeNxDomain) {
    badResponse_ = rcodeMnemonic(response.rcode);  // a broken or unhelpful server; press on
    return;
  }
  if (response.questions.size() != 1 || !(response.questions.front() == question)) {
    badResponse_ = "response does not match query";
    return;
  }
  std::optional<CacheResponse> learned = cache_.addMessage(response);
  processResponse(current, learned ? *learned : cache_.lookupRecords(current, type_));
}

void DnsLookup::processResponse(const DnsName& current, const CacheResponse& response) {
  switch (response.kind) {
    case CacheResponse::Kind::kSuccessful:
      outcome_.answers.clear();
      for (const auto& record : response.answers) outcome_.answers.push_back(record.toRecord());
      finish(DnsQueryResult::kSuccessful);
      break;
    case CacheResponse::Kind::kNxDomain:
      nxDomain_ = true;
      doneCurrent_ = true;
      if (aliases_ > 0) finish(DnsQueryResult::kHostNotFound);
      break;
    case CacheResponse::Kind::kNxRrset:
      finish(DnsQueryResult::kTypeNotFound);
      break;
    case CacheResponse::Kind::kCname:
      follow(*response.alias->target, current);
      break;
    case CacheResponse::Kind::kDname: {
      std::optional<DnsName> target =
          current.substituteDname(response.alias->owner, *response.alias->target);
      if (!target) {
        finish(DnsQueryResult::kUnrecoverable, "Invalid DNAME target");
      } else {
        follow(*target, current);
      }
      break;
    }
    case CacheResponse::Kind::kDelegation:
      referral_ = true;  // a stub resolver expects no referral; note it and go on
      break;
    case CacheResponse::Kind::kUnknown:
      break;
  }
}

void DnsLookup::follow(const DnsName& target, const DnsName& current) {
  foundAlias_ = true;
  badResponse_.reset();
  networkError_ = false;
  nxDomain_ = false;
  referral_ = false;
  ++aliases_;
  if (aliases_ > kMaxAliases || target == current) {
    finish(DnsQueryResult::kUnrecoverable, "CNAME loop");
    return;
  }
  lookup(target);
}

}  // namespace sondex::client::dns
