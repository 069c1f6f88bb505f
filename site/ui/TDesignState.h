#pragma once
// Drawing states of the map view. The view itself only ever stores dsNone.
enum TDesignState { dsNone, dsRectangle, dsArea };
