// Preset images offered by the service (preset avatars), fetched once per page and shared.

import { useEffect, useState } from 'react';
import { getSystemAssetContent, listSystemAssets, type SystemAsset } from '../client/endpoints';

export interface ShownSystemAsset extends SystemAsset {
  url: string;
}

const lists = new Map<string, Promise<SystemAsset[]>>();
const images = new Map<string, Promise<string>>();

function assetList(type: string): Promise<SystemAsset[]> {
  let list = lists.get(type);
  if (!list) {
    list = listSystemAssets(type);
    lists.set(type, list);
    // A failed fetch is forgotten so the next use asks again.
    list.catch(() => lists.delete(type));
  }
  return list;
}

function assetImage(asset: SystemAsset): Promise<string> {
  const key = `${asset.id}\n${asset.blobRef}`;
  let image = images.get(key);
  if (!image) {
    image = getSystemAssetContent(asset.id).then((bytes) => URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>])));
    images.set(key, image);
    image.catch(() => images.delete(key));
  }
  return image;
}

export async function findSystemAsset(type: string, reference: string): Promise<ShownSystemAsset | null> {
  const asset = (await assetList(type)).find((item) => item.blobRef === reference || item.key === reference);
  return asset ? { ...asset, url: await assetImage(asset) } : null;
}

export function useSystemAssets(type: string, enabled: boolean) {
  const [result, setResult] = useState<{ type: string; assets: ShownSystemAsset[]; error: unknown } | null>(null);
  useEffect(() => {
    if (!enabled) return;
    let live = true;
    assetList(type)
      .then((assets) => Promise.all(assets.map(async (asset) => ({ ...asset, url: await assetImage(asset) }))))
      .then(
        (assets) => live && setResult({ type, assets, error: null }),
        (error: unknown) => live && setResult({ type, assets: [], error }),
      );
    return () => {
      live = false;
    };
  }, [type, enabled]);
  const current = result && result.type === type ? result : null;
  return { assets: current?.assets ?? [], loading: enabled && current === null, error: current?.error ?? null };
}
