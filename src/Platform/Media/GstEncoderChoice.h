#pragma once

#include <string>
#include <vector>

#include "Platform/Media/IAssetWriter.h"

typedef struct _GstElement GstElement;

namespace trovix {

// Which encoders the writer tries: what the GStreamer registry has, hardware before software
// (GstAssetWriterFactory's encoder choices are defined beside these).

// Sets a property only where the element has it (encoders differ in what they offer).
void setIfPresent(GstElement* element, const char* property, unsigned value);

// Whether the GStreamer registry offers an element.
bool isGstElementInstalled(const std::string& element);
// x264enc or x265enc.
const char* softwareEncoder(VideoCodec codec);
bool isSoftwareEncoder(const std::string& encoder);
// The hardware encoders known for a codec, in the order they are tried.
const std::vector<const char*>& hardwareEncoders(VideoCodec codec);

}  // namespace trovix
