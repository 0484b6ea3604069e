#include "net/http_exchange.h"

#include <algorithm>

#include "util/ascii_case.h"

namespace orvik {
namespace {

std::string FirstValue(const HttpFields& fields, std::string_view name, bool anyCase) {
  const auto found = std::find_if(fields.begin(), fields.end(), [&](const auto& field) {
    return anyCase ? EqualIgnoringAsciiCase(field.first, name) : field.first == name;
  });
  return found == fields.end() ? std::string() : found->second;
}

}  // namespace

std::string HttpRequest::Header(std::string_view name) const { return FirstValue(headers, name, true); }

std::string HttpRequest::Param(std::string_view name) const { return FirstValue(params, name, false); }

void HttpResponse::SetHeader(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
}

void HttpResponse::SetContent(std::string text, std::string_view contentType) {
  body = std::move(text);
  SetHeader("Content-Type", std::string(contentType));
}

}  // namespace orvik
