# The dist preset (cmake --workflow --preset dist): this build tree makes no program of its own. Its
# one target runs cmake/dist.sh, which builds the other presets, each in its own build/PRESET, and
# the Debian packages, and writes every artifact of a release with SHA256SUMS over them into this
# tree, build/dist/.
add_custom_target(dist ALL
  COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/dist.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
          ${NAMLST_VERSION}
  COMMENT "Making every artifact of namlst ${NAMLST_VERSION}"
  VERBATIM)
