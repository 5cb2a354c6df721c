// airplay_store.h - stand-in for the AirPlay daemon library's multi-AirPlay selection store.
//
// The selection is a JSON array of device names (strings), kept in AIRPLAY_STORE_FILE as compact
// JSON. Nothing here logs.
#pragma once

#include <stddef.h>

#include <json/value.h>

#ifndef AIRPLAY_STORE_FILE
#define AIRPLAY_STORE_FILE "/var/packages/Sonavell/etc/multi_airplay.json"
#endif

enum {
    AIRPLAY_STORE_MAX_TEXT = 16384,   // bytes of "checked" text accepted
    AIRPLAY_STORE_MAX_DEVICES = 256,  // names in one selection
};

// Fills selection (null on entry) with the stored array. A store never written yields an empty
// array. Returns 0 on success, -1 when the file cannot be read or does not hold an array of
// strings.
int QIVOAudioMultiAirPlayLoad(Json::Value &selection);

// Stores checked, which must be a JSON array of at most AIRPLAY_STORE_MAX_DEVICES strings in at
// most AIRPLAY_STORE_MAX_TEXT bytes. The file is replaced atomically (a temporary file in the
// same folder, flushed to disk, renamed over the old one): a reader sees the old selection or the
// new one, never a part. Returns 0 when stored; -1 when checked is refused or the write fails,
// the stored selection then being left as it was.
int QIVOAudioMultiAirPlaySet(const char *checked);

namespace airplay {

// Whether text (len bytes) is a JSON array of at most AIRPLAY_STORE_MAX_DEVICES strings, without
// raw control characters inside them; on true *selection holds it. Its stored form is never
// longer than text.
bool ParseSelection(const char *text, size_t len, Json::Value *selection);

}  // namespace airplay
