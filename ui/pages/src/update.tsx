import { render } from 'preact';
import { UpdateView } from './UpdateView';
import { nextFrame, settled, showWindow } from './host';
import { bootUpdatePage } from './update-boot';
import './design/base.css';
import './update.css';

void bootUpdatePage({
  findElement: (id) => document.getElementById(id),
  mount: (root) => render(<UpdateView />, root),
  settle: settled,
  nextFrame,
  showWindow,
});
