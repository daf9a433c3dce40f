#pragma once

#include <vector>

// Real spherical harmonics in ACN order, semi-normalised (SN3D: band 0 is 1),
// in the two conventions the engine reads its tables with. Angles in degrees
// in the engine's convention (azimuth 0 ahead, 90 right; elevation up).

// Ambisonic decoding: no Condon-Shortley phase, azimuth counter-clockwise
// (left positive) around the vertical axis.
void decoderHarmonics(int order, double azimuth, double elevation, double* out);

// Volumetric magnitude model: with the Condon-Shortley phase, evaluated at
// the direction (sin az cos el, sin el, -cos az cos el) with the vertical
// axis as polar axis and azimuth measured from +z towards +x, as the
// renderer does.
void magnitudeHarmonics(int order, double azimuth, double elevation, double* out);

struct GridPoint {
    double azimuth;
    double elevation;
    double weight; // quadrature weight; the weights sum to 4 pi
};

// Gauss-Legendre nodes in sin(elevation) times evenly spaced azimuths: exact
// for products of harmonics up to degree 2 * polarCount - 1.
std::vector<GridPoint> sphereGrid(int polarCount, int azimuthCount);
