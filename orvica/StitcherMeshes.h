#pragma once
// The fixed quads with which the render passes show a whole frame, one half of
// a side-by-side frame or both halves, and the equirectangular display grid.
// Every quad is two triangles (0 1 3, 1 2 3) of five-float vertices; t = 1 is
// the top of the texture unless flipT mirrors it. The rotated-panorama grids
// are OrvicaStitcher::createRotatedEquiMesh and its axis-angle form.

#include "orvica/Mesh.h"

// Full-screen quad over the whole texture.
Mesh createQuadMesh(bool flipT);
// Full-screen quad over the left half of the texture (s in [0, 0.5]); mirrorS
// runs s from 0.5 at the left edge to 0 at the right edge.
Mesh createLeftHalfQuadMesh(bool mirrorS, bool flipT);
// The same over the right half (s in [0.5, 1]).
Mesh createRightHalfQuadMesh(bool mirrorS, bool flipT);
// Right screen half shows the right texture half; left screen half shows the
// left texture half mirrored.
Mesh createMirroredHalvesMesh();
// One eye of a side-by-side fisheye frame: the half of the frame its lens
// fills and how that lens stores its picture (RigCamera::flip: 1 rows
// reversed, 2 columns reversed, 3 both).
struct FisheyeEye {
    bool rightHalf = false;
    int flip = 0;
};
// The fisheye pair as the lenses see it: the left screen half shows the
// first eye, the right half the second, each with the reversal its lens
// stores undone, so both are upright and the right way round.
Mesh createUprightEyesMesh(FisheyeEye first, FisheyeEye second);
// Two quads in the left screen half: the upper shows the right texture half,
// the lower the left texture half.
Mesh createStackedHalvesMesh();
// The VR view's sphere: 160 x 80 unit directions of a 3840 x 1920
// equirectangular panorama with their texture positions.
Mesh createEquiDisplayMesh();
