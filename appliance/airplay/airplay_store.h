// airplay_store.h - stand-in for the AirPlay daemon library's multi-AirPlay selection store.
//
// The selection is a JSON array of device names (strings), kept in
// /var/packages/Sonavell/etc/multi_airplay.json as compact JSON. Nothing here logs.
#pragma once

#include <stddef.h>

#include <json/value.h>

enum {
    AIRPLAY_STORE_MAX_TEXT = 16384,   // bytes of "checked" text accepted
    AIRPLAY_STORE_MAX_DEVICES = 256,  // names in one selection
};

// Results of the store: 0 success; AIRPLAY_STORE_INVALID (positive) when the text is no
// selection; AIRPLAY_STORE_IO_ERROR (negative) when a file could not be read or written. Callers
// test for nonzero.
enum {
    AIRPLAY_STORE_INVALID = 1,
    AIRPLAY_STORE_IO_ERROR = -1,
};

// Fills selection (null on entry) with the stored array. A store never written yields an empty
// array. Returns 0 on success, AIRPLAY_STORE_IO_ERROR when the file cannot be read (or is not a
// regular file, which is never waited on), AIRPLAY_STORE_INVALID when it does not hold a
// selection.
int QIVOAudioMultiAirPlayLoad(Json::Value &selection);

// Stores checked, which must be a selection: a JSON array of at most
// AIRPLAY_STORE_MAX_DEVICES strings, each valid UTF-8, without raw control characters or a lone
// surrogate escape, in at most
// AIRPLAY_STORE_MAX_TEXT bytes. The file is replaced atomically (a temporary file in the
// same folder, flushed to disk, renamed over the old one): a reader sees the old selection or the
// new one, never a part. Returns 0 when stored; AIRPLAY_STORE_INVALID when checked is refused,
// AIRPLAY_STORE_IO_ERROR when the write fails; the stored selection is then left as it was.
int QIVOAudioMultiAirPlaySet(const char *checked);
