#pragma once

#include "record_store.h"

#include <httplib.h>

#include <optional>
#include <string>

namespace devserver {

// Standard base64 (padding optional); none for any other character.
std::optional<std::string> decodeBase64(const std::string &text);

// Whether `token` was handed out by acceso.temporal.get_token.
bool isTemporalToken(const RecordStore &store, const std::string &token);

// GET /web/content/<id>: the attachment's bytes with its mimetype, 404 when there is no
// such attachment, 403 when `allowed` is false and the attachment is not `public`.
void answerContent(const RecordStore &store, const std::string &idText, bool allowed, httplib::Response &res);

// Texts of a call's answer that start with "$base/" name the server itself: the prefix
// becomes "http://" and the request's Host.
void expandBaseAddresses(Json &answer, const std::string &host);

// Sends the body already set on `res` in one chunk, without Content-Length, after
// `delayMs` (the headers go out first).
void sendWithoutLength(httplib::Response &res, int delayMs);

} // namespace devserver
