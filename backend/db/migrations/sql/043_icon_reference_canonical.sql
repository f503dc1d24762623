-- One icon reference per skill. An uploaded copy in icon_blob_ref wins over the icon it was made
-- from; the built-in template names become the blob references of their pictures; 'auto_system'
-- icons were chosen by the application on the user's behalf and count as custom from now on.

CREATE TABLE library_skills_new (
    id TEXT NOT NULL PRIMARY KEY,
    slug TEXT NOT NULL,
    rel_path TEXT NOT NULL UNIQUE,
    title TEXT NOT NULL DEFAULT '',
    description TEXT,
    version TEXT,
    icon TEXT,
    icon_source TEXT CHECK (icon_source IN ('author', 'custom')),
    content_hash TEXT NOT NULL,
    manifest_json TEXT NOT NULL,
    display_name TEXT,
    display_description TEXT,
    display_version TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    cover_blob_ref TEXT,
    display_style TEXT NOT NULL DEFAULT 'icon'
);

INSERT INTO library_skills_new (
    id, slug, rel_path, title, description, version, icon, icon_source,
    content_hash, manifest_json, display_name, display_description, display_version,
    created_at, updated_at, cover_blob_ref, display_style
)
SELECT id, slug, rel_path, title, description, version,
    CASE
        WHEN trim(icon_blob_ref) LIKE 'blob:%' OR trim(icon_blob_ref) LIKE 'local:%'
            THEN trim(icon_blob_ref)
        ELSE CASE icon
            WHEN 'Icon 01' THEN 'blob:de110605b413ace2c830ec425762f8015265d5784f8abad83885325694fddf35'
            WHEN 'Icon 02' THEN 'blob:13945e37e72432e6e2d2ed51517d32b317db86ef535ddaaca374256ab2b58886'
            WHEN 'Icon 03' THEN 'blob:ea774a6082d25b71292efd9bb933580f0992d878f51a20d9fdfbe24d9b4ebae6'
            WHEN 'Icon 04' THEN 'blob:9260d2a6072a0f9dd150eaf0652d29aea593443e6644bb8d052cdada563a65a1'
            WHEN 'Icon 05' THEN 'blob:aaa0d5238659ff46c1aef7a42fe9d6ad79d38ab691ad15540a655d5ef0cc0df5'
            WHEN 'Icon 06' THEN 'blob:da6abb0f977a7b6d15a2c345086a18b53a6ef7972199e1cf9aab748b98d46249'
            WHEN 'Icon 07' THEN 'blob:f67a6fcce4d7782ac2597d3f97b1d6ff85ded6551f28b435788db8883db9860a'
            WHEN 'Icon 08' THEN 'blob:1ce88fb772e4f828424f262c34d72add02aa5f538076ef50618cdbb004f908aa'
            WHEN 'Icon 09' THEN 'blob:6110c7e3f188b7def19b977828659ae32658393b0a1d402611e4136fd4fef43e'
            WHEN 'Icon 10' THEN 'blob:59dad76a8b66b41e9474711e1614c1ca093dcc55f1046288af21bba45e3117b9'
            WHEN 'Icon 11' THEN 'blob:1a66e717255a52a683a9acf8b4c22510c414d536295bf3db520f41fb0ea5e04e'
            WHEN 'Icon 12' THEN 'blob:71a81e5bca79de4236a39a142630b65f5f41675ffcc59dad38a43c3673d7c2b4'
            WHEN 'Icon 13' THEN 'blob:d6be7ce3ed046b4e727fa6392ea78d34a2e8536a7e41e044c666a2a51b240679'
            WHEN 'Icon 14' THEN 'blob:d444213faf30072a9199f81c6144ba6ea4e8b94e89e482803808248530cae30c'
            WHEN 'Icon 15' THEN 'blob:dd2b2e6264076b540a64593c9a6ca30c4f8b05b1837ba08526e47f968a11a5ab'
            WHEN 'Icon 16' THEN 'blob:d6105366242cea3df636b3da8bb5b0bbb1637e08d7267c77657463dc3034976b'
            WHEN 'Icon 17' THEN 'blob:3de932bc899bddc0f38cbc50702907c2b90aec58f34959a0d1e3b880189826d6'
            WHEN 'Icon 18' THEN 'blob:4bc4d45071410382b42c786823e80bb31f0b79b65a696c186c9a2c358276a441'
            WHEN 'Icon 19' THEN 'blob:4c100bce68feb2e35628b424699e0af0b52fac9b0f07f3eb54501132eb17851f'
            WHEN 'Icon 20' THEN 'blob:e02e54a69a1b6beb5f5ca0e805d46fb8d389369572a6baf638a7931de6835ddb'
            WHEN 'Icon 21' THEN 'blob:f873cfb278a32220aa086ca5c61c7548a826a5ae4a334b391b551da9dd7da3a7'
            WHEN 'Icon 22' THEN 'blob:8f97181ebdeea90d3a5b4357699b8d6308b87022f20b3466516d91a8093baf13'
            WHEN 'Icon 23' THEN 'blob:d1926fa4e5b390b95280ddb363259a7043e99d94a7fa3674edc8233ae5de9571'
            WHEN 'Icon 24' THEN 'blob:c3d8d7140dff8a9e91ddaaf34bbc5265036747c3145930fb8ec5fe5e858b3130'
            WHEN 'Icon 25' THEN 'blob:a457f8438e5f96acd46486097565397211f266db86e69707373c2fcc847ce881'
            WHEN 'Icon 26' THEN 'blob:bc29cdc3e39422c72531ffb660e208b8d5bbc6d0b43eef6b1d4936a8fd19c1d0'
            WHEN 'Icon 27' THEN 'blob:7b6396c155d83fa0e5062c158bc94ca52e3ecc26330ab0f65d8b026835406225'
            WHEN 'Icon 28' THEN 'blob:a53051ec3341e851c0ffbb901771c051c761fb02115f318ba7247650ca1d0d2f'
            WHEN 'Icon 29' THEN 'blob:58a92d34b48a2fe100445b4bdaabdad5f9671a55d5fd95fd761ddabe7fe4faa5'
            WHEN 'Icon 30' THEN 'blob:1e9e910841d4a72a01b65799f875c5d77237162af7ed584e5138f5e545b17ba3'
            WHEN 'Icon 31' THEN 'blob:33590f7effd6cb02c55f21cb882aa2763cb545db4d94c25a10dce3a9ad4e1a20'
            WHEN 'Icon 32' THEN 'blob:f2676a2d5121afa0912b34ec5351ce2be8ba3c641eed681faf33a41cd2a9e190'
            WHEN 'Icon 33' THEN 'blob:677acf4e5dfdb83dec412dc7437a1435ca82010714f690b25b0ce78f2d0ef5cd'
            ELSE NULLIF(trim(icon), '')
        END
    END,
    CASE
        WHEN trim(icon_blob_ref) LIKE 'blob:%' OR trim(icon_blob_ref) LIKE 'local:%' THEN 'custom'
        WHEN icon_source = 'auto_system' THEN 'custom'
        WHEN icon_source IN ('author', 'custom') THEN icon_source
        ELSE NULL
    END,
    content_hash, manifest_json, display_name, display_description, display_version,
    created_at, updated_at, cover_blob_ref, display_style
FROM library_skills;

DROP TABLE library_skills;
ALTER TABLE library_skills_new RENAME TO library_skills;

-- A source without an icon means nothing.
UPDATE library_skills SET icon_source = NULL WHERE icon IS NULL OR trim(icon) = '';

CREATE INDEX idx_library_skills_slug ON library_skills (slug);
