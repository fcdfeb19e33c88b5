// A record handler that plays into its own renderer.
#pragma once

#include "pageconv/player/emf_record_handler.h"
#include "pageconv/render/emf_renderer.h"

class CEmfPlayer : public CEmfRecordHandler {
 public:
  CEmfPlayer() { m_pSink = &m_renderer; }
  ~CEmfPlayer() override = default;  // the renderer goes before the base part

  CEmfRenderer& Renderer() { return m_renderer; }

 private:
  CEmfRenderer m_renderer;
};
