#pragma once

/* The plain types that the engine and the interface share: the interface
   exposes them, the engine computes with them. C, like the interface. */

#ifdef __cplusplus
extern "C" {
#endif

/* Interface frame: x right, y up, z backward (the engine's frame with z negated). */
typedef struct trxAudioVector3f_ {
    float x;
    float y;
    float z;
} trxAudioVector3f;

/* Decoding of an ambisonic stream: the virtual-speaker layouts, the
   spherical-harmonic filters or the omnidirectional channel alone. */
typedef enum trxAudioAmbisonicSpeakerLayout {
    trxAudioAmbisonicSpeakerLayout_FrontOnly = 0,
    trxAudioAmbisonicSpeakerLayout_Octahedron = 1,
    trxAudioAmbisonicSpeakerLayout_Cube = 2,
    trxAudioAmbisonicSpeakerLayout_Icosahedron = 3,
    trxAudioAmbisonicSpeakerLayout_Dodecahedron = 4,
    trxAudioAmbisonicSpeakerLayout_20PointElectron = 5,
    trxAudioAmbisonicSpeakerLayout_SphericalHarmonics = -1,
    trxAudioAmbisonicSpeakerLayout_Mono = -2
} trxAudioAmbisonicSpeakerLayout;

/* The game's ray cast: origin and direction in, hit point and surface normal
   out, all in the interface frame; a zero normal means no hit. It is called
   on the thread that calls trxAudio_UpdateRoomModel, without the context lock. */
typedef void (*TRXA_RAYCAST_CALLBACK)(trxAudioVector3f origin, trxAudioVector3f direction,
                                      trxAudioVector3f* hitPoint, trxAudioVector3f* hitNormal);

/* Near-field values of a source's renderer that can be read back. */
typedef enum TRXA_PrivateState_ID {
    ILD_Left = 0,
    ILD_Right = 1,
    HDiff_Left = 2,
    HDiff_Right = 3,
    COUNT = 4
} TRXA_PrivateState_ID;

#ifdef __cplusplus
}
#endif
