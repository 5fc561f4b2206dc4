// What the cut to whole model units does to a scene, worked out before an
// export: the exporter writes each point as the whole numbers of its world
// position (object transform at time 0) in the model's axes, cut toward
// zero, so a scene modelled in small units loses its detail or all of it.
// The meshes are taken as the exporter takes them: the nodes it collects,
// their faces turned into its triangles and quads (hidden faces skipped, a
// pair sharing an invisible edge merged), their points once each. Host side
// only; the plug-in is not involved.
#ifndef HOSTUNITS_H
#define HOSTUNITS_H

#include <string>
#include <vector>

#include "max.h"

// One mesh object as the exporter writes it.
struct HostExportMesh {
    std::string name;
    // The world positions of its points, in the exporter's order (each
    // object-space position once), in the modeller's axes.
    std::vector<Point3> points;
    // Its polygons (3 or 4 corners) as numbers into points.
    std::vector<std::vector<int>> polygons;
};

// The mesh objects the exporter writes, in its order: geometric nodes whose
// mesh has more than 2 vertices, at least one face and at least one polygon
// that is not hidden. Objects with a position that is not finite are left
// out (the exporter refuses them).
std::vector<HostExportMesh> hostExportMeshes(ExpInterface *ei, Interface *ip);

// The model point of a world position with the positions multiplied by
// factor: (x, z, y), each cut toward zero (a value within 1/1000 or a
// relative 1e-6 of a whole number taken as that number first, as the
// exporter takes it). False when a coordinate is beyond
// the model's 16-bit range (the exporter refuses the point).
bool hostModelPoint(const Point3 &world, double factor, int out[3]);

// What the cut does to one mesh, its positions multiplied by factor.
struct HostUnitsLoss {
    bool inRange = true; // every point within the 16-bit range
    // Points whose positions differ in the scene but share their model point
    // with another, and the model points they fall on.
    int points = 0, modelPoints = 0;
    // Polygons, and those among them that span an area in the scene but
    // whose model points all lie on one line (or on one point).
    int polygons = 0, flattened = 0;
    // Polygons whose model points span no area, for whatever reason.
    int flat = 0;
    bool any() const { return points > 0 || flattened > 0; }
};
HostUnitsLoss hostUnitsLoss(const HostExportMesh &mesh, double factor = 1.0);

// The smallest tidy number (1, 1.5, 2, 2.5, 3, 4, 5, 6 or 8 times a power of
// ten) above current at which none of the meshes loses anything, their
// positions multiplied by that number over current; 0 when there is none
// before a point leaves the 16-bit range. current is the scale (or the fit)
// the meshes were loaded with.
double hostTidyValueWithoutLoss(const std::vector<HostExportMesh> &meshes, double current);

// The largest extent, along any axis, of the meshes' points; 0 when there
// are none.
double hostLargestExtent(const std::vector<HostExportMesh> &meshes);

// What the exporter's model would hold: the nodes it collects (mesh objects
// and helpers) and the polygons of the meshes it writes (those whose
// polygons have more than 2 distinct points), counted whatever the points'
// values are, so that a scene whose meshes give no polygon is told apart
// from one the exporter refuses for its values.
struct HostExportContents {
    int nodes = 0;
    int polygons = 0;
};
HostExportContents hostExportContents(ExpInterface *ei, Interface *ip);

// Whether the exporter gives each mesh a level of its own (an animated
// model) rather than one level to all (a still model): the last collected
// node (mesh or helper) whose ANIM_TYPE property is ANIM_TRANSFORM or
// ANIM_FRAMES, in any letter case, makes it animated.
bool hostExportLevelPerMesh(ExpInterface *ei, Interface *ip);

// The model's limits: points per level, and polygons and points per object.
constexpr int kHostLevelPoints = 256, kHostObjectPolygons = 1000, kHostObjectPoints = 3000;

// Warnings (without the "zymexport: warning: " before them) of each level
// and each object of the meshes that would be near (90% of a limit or more)
// or beyond one of the limits, with the counts and, for a level that several
// objects share, each object's points. Levels are numbered from 1 as the
// exporter writes them; meshes are in the exporter's order.
std::vector<std::string> hostLimitWarnings(const std::vector<HostExportMesh> &meshes, bool levelPerMesh);

#endif // HOSTUNITS_H
