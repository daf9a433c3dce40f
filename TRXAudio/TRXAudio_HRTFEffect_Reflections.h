#pragma once

#include "TRXAudio_HRTFDataset.h"
#include "TRXAudio_HRTFEffectConfig.h"
#include "TRXAudio_Math.h"
#include "TRXAudio_Random.h"

// Early reflections of a box room by image sources. One synthesis walks the
// images of a position depth-first, level by level, and adds each path's HRIR
// pair into a long left/right response at its arrival offset.

namespace TrxHQ {

constexpr float MAX_RANDOMIZATION = 1.02f;
constexpr float SILENCE = 1e-15f;
// Samples kept free behind the last accepted arrival offset.
constexpr int IR_MARGIN = 255;

// Mirror image of point across one wall of the box centred at roomPosition.
// isValid is false unless the point lies strictly on the room side of the wall;
// gainModifier weakens the image of a point within a quarter of the dimension
// of its wall.
TRX::Vector3<float> reflectPointOffWall(const TRX::Vector3<float>& point, TRX::Vector3<float> roomPosition,
                                        const float* dimensions, int wall, float* gainModifier,
                                        bool* isValid);

// pos relative to the room's position; the surface counts as inside.
bool isListenerInsideRoom(const TRX::Vector3<float>& pos, const float* dims);

// Adds the path of position (engine frame, or listener-relative when the
// listener is force-centred without a ray-cast callback) at this level and
// recurses into its images up to config.levelMax - 1. Start it at level 0 with
// NO_WALL, a make-up gain of 1, the direct delay at 0 (or -1 for a direct path
// without arrival time) and lastTouchedSample at 0; on return that holds the
// written length. irLeft and irRight hold config.irLengthMax silent samples.
void addOneVirtualSource(const TRX::Vector3<float>& position, float gain, int level, ReflectionConfig& config,
                         const HRTFDataSet& dataSet, RandomNumberGenerator* rng, int reflectionWall,
                         float* reflectionMakeupGain, int* directDelay, int* lastTouchedSample, float* irLeft,
                         float* irRight);

// Adds one path, position in listener space. Writes stay inside
// config.irLengthMax samples whatever the interaural delays.
void addOneImpulseResponse(const TRX::Vector3<float>& position, float gain, int level,
                           ReflectionConfig& config, const HRTFDataSet& dataSet, RandomNumberGenerator* rng,
                           float* reflectionMakeupGain, int* directDelay, int* lastTouchedSample,
                           float* irLeft, float* irRight);

} // namespace TrxHQ
