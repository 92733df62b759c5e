// What the accessibility tree asks of the toolkit's objects behind it (accessible_objects.cpp): a node's object of
// the kind its node needs, tied to the node while the node lasts; and the tree that a drawing surface reports.
#pragma once

#include <glib-object.h>

typedef struct _AtkObject AtkObject;
typedef struct _GtkWidget GtkWidget;

namespace view::platform {

struct AccessibleNode;
class AccessibleTree;

/// The type of a node's object: one that also reads and sets a number, one that also gives and edits a text, or a
/// plain one. A node keeps its object while it keeps its kind.
GType nodeObjectType(bool number, bool text);
/// Ties a node's object to its node and tree; with nulls, cuts it loose once the node has gone, since a screen
/// reader may still hold the object.
void attachNode(AtkObject* atk, AccessibleNode* node, AccessibleTree* tree);
/// Makes `tree` (or none) the one whose top nodes the surface's accessible lists.
void attachTree(GtkWidget* surface, AccessibleTree* tree);

}  // namespace view::platform
